# The sparse package's folder, package/ in each 64-bit build (x64 and arm64, one package
# for each): AppxManifest.xml made from its template and the images it names, and nothing
# else, since makeappx packs the whole folder. The values the manifest shares with the
# module come from where the module takes them: the project's version, the class
# identifier, the processor the DLL is built for and the DLL's file name.
set(VIDADAZUROVA_PACKAGE_NAME Orvell.viDadazUrova)
# The package's name for the build's architecture (the toolchain's, named as the manifest
# names it): Windows installs a package only on the architecture it declares, and loads
# only a DLL of that architecture into Explorer.
if(VIDADAZUROVA_ARCH STREQUAL "x64" OR VIDADAZUROVA_ARCH STREQUAL "arm64")
  set(VIDADAZUROVA_PACKAGE_ARCHITECTURE ${VIDADAZUROVA_ARCH})
else()
  message(FATAL_ERROR "No Windows 11 package for the architecture '${VIDADAZUROVA_ARCH}'")
endif()
set(VIDADAZUROVA_PACKAGE_PUBLISHER "CN=REPLACE-WITH-YOUR-CODE-SIGNING-SUBJECT" CACHE STRING
  "The package's Publisher: the subject of the certificate that signs it, exactly")
get_target_property(package_dll_name viDadazUrova OUTPUT_NAME)
set(VIDADAZUROVA_PACKAGE_DLL ${package_dll_name}${CMAKE_SHARED_LIBRARY_SUFFIX})
set(VIDADAZUROVA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

configure_file(${CMAKE_CURRENT_LIST_DIR}/AppxManifest.xml.in ${VIDADAZUROVA_PACKAGE_DIR}/AppxManifest.xml @ONLY)
# Afresh at each configure, so that no image left from an earlier one goes into the package.
file(REMOVE_RECURSE ${VIDADAZUROVA_PACKAGE_DIR}/Assets)
file(GLOB package_assets CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Assets/*.png)
foreach(asset ${package_assets})
  get_filename_component(asset_name ${asset} NAME)
  configure_file(${asset} ${VIDADAZUROVA_PACKAGE_DIR}/Assets/${asset_name} COPYONLY)
endforeach()
