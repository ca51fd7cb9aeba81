// slicer
