# The Debian package: `cpack -G DEB` in the build folder makes vastelle_<version>_amd64.deb with
# the install layout under /usr and its dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME vastelle)
set(CPACK_PACKAGE_VENDOR "Vastelle developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "enlarge photographs with neural super-resolution")
set(CPACK_PACKAGE_DESCRIPTION
    "Vastelle enlarges photographs and other raster images two to eight times
with small super-resolution networks (EDSR, ESPCN, FSRCNN, LapSRN) run by
OpenCV, in tiles on a background thread. The result is shown beside a plain
bicubic enlargement under a draggable divider and can be saved as PNG, JPEG,
WebP, BMP or TIFF, keeping the photograph's colour profile, EXIF and XMP.
Phone photographs in HEIF (HEIC) and AVIF open too.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VASTELLE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vastelle.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt then shows the desktop's own file dialogs where the desktop offers them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-xdgdesktopportal-platformtheme | qt6-gtk-platformtheme")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
