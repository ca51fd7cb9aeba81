# make package: a Debian package of this host's build (CPack).
set(CPACK_PACKAGE_NAME tevra)
set(CPACK_PACKAGE_VENDOR "Tevra")
set(CPACK_PACKAGE_CONTACT "Tevra developers <tevra@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tevra ISDB-T tuner suite: pidsift, tsinfo, wakesched, ShutdownGuard, TevraDriver")
set(CPACK_PACKAGE_DESCRIPTION "pidsift filters a recorded MPEG-2 transport stream by service and cuts it on the\nbroadcast clock; tsinfo shows what a recording holds and whether it lost packets; wakesched\nschedules or cancels one power event; ShutdownGuard refuses to quit while the tuner is busy;\nTevraDriver is the tuner's driver class, loaded here by the kexthost stand-in.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
# The libraries the programs link become the package's dependencies (tsinfo's libaribb24-0 among them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# kexthost's kernel stand-in is a private library of the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/platform/kernel)
include(CPack)
