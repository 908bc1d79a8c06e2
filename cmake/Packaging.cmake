# The Debian package, made by CPack from an install under /usr: scripts/package runs it on a
# Release build, and tests/scripts/package_test.sh on the tests' own build.
#
# Its Depends are read off the programs by dpkg-shlibdeps (the Qt, libxml2, libzip... libraries
# they link), so that apt installs exactly what they need; LibreOffice, an optional engine, is
# only suggested. Nothing runs at install or removal: the menu, icon and manual caches are
# refreshed by the triggers of the packages that own them, and removing the package removes
# every file it put.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# kestrium_<version>_<architecture>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find the phrases used most often in the cells of spreadsheet files")
# The long description, below the summary line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A window and a command (kestrium-count) that read spreadsheet files (xlsx, xlsm,
xls, ods, fods, Excel 2003 XML, csv, tsv, txt; other formats through LibreOffice
when it is installed) and list the phrases met most often in their cells, with
their number of words and their frequency, where each occurs, and per-phrase
sums of chosen columns.")
# The project has no public address yet: the .invalid name can never reach anyone.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestrium developers <kestrium@kestrium.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libreoffice-calc-nogui | libreoffice-calc")
# The window's layout is measured in Arial; Liberation Sans has its metrics.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-liberation)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The programs without their debugging information, as Debian ships them.
set(CPACK_STRIP_FILES ON)
include(CPack)
