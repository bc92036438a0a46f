# `cpack -G DEB` in the build folder makes quorvane_<version>_<arch>.deb of
# what `cmake --install` puts in place, its Depends computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
# All four parts of the version, not the three CPack takes by default.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR VELDMARK)
set(CPACK_PACKAGE_CONTACT "VELDMARK <quorvane@veldmark.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MIUI font theme package maker")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane turns a TrueType or OpenType font, or one face of a collection, into a\n"
    "font theme package (.mtz) for MIUI and HyperOS phones, with its preview pictures.\n"
    "It has a window and a command line that needs no display.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://veldmark.example/quorvane)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's own text is Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk")
include(CPack)
