# The Debian package kolva-prog_<version>_<arch>.deb, made by CPack's DEB
# generator from the install rules. Its version is the project's.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kolva-prog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(KOLVA_DEB_MAINTAINER "Kolva Prog Tool authors <kolva-prog@example.org>"
    CACHE STRING "The package's Maintainer field: a name and an e-mail address")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KOLVA_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "set up Kolva speed controllers and upload their firmware")
set(CPACK_PACKAGE_DESCRIPTION
    "Kolva Prog Tool configures Kolva electronic speed controllers (ESCs) and the
programming card over the USB programming cable, which the system shows as a
serial port, and uploads firmware packages to them. It finds the cable,
watches the device, shows and writes its settings, lists the firmware
packages that fit the device, and uploads one with progress and retries.

The package holds the window (kolva-prog), the command line (kolva-cli) for
terminals and scripts, and a simulated cable and device (kolva-sim) to try
both without hardware. A udev rule gives the user at the desktop access to
the USB serial adapters that programming cables are built on.")
# The dependencies are those of the programs' shared libraries, as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Debian's permissions whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
