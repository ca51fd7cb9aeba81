#import <Cocoa/Cocoa.h>

// Everything happens in the delegate that the main nib makes; this only starts the application.
int main(int argc, const char *argv[])
{
    return NSApplicationMain(argc, argv);
}
