# rowlark_windows_resources(TARGET DESCRIPTION): gives a Windows executable the icon, the
# manifest (common controls 6, per-monitor DPI awareness, long paths, UTF-8) and version
# information from project(), through a resource script made for it.
function(rowlark_windows_resources target description)
  math(EXPR major "${PROJECT_VERSION_MAJOR}")
  math(EXPR minor "${PROJECT_VERSION_MINOR}")
  set(ROWLARK_VERSION_QUAD "${major}.${minor}.0.0")
  set(ROWLARK_VERSION_COMMAS "${major},${minor},0,0")
  set(ROWLARK_DESCRIPTION "${description}")
  set(ROWLARK_EXE "${target}")
  string(MAKE_C_IDENTIFIER "${target}" ROWLARK_MANIFEST_NAME)
  set(ROWLARK_ICON "${PROJECT_SOURCE_DIR}/resources/icon.ico")
  set(dir ${PROJECT_BINARY_DIR}/resources/${target})
  set(ROWLARK_MANIFEST "${dir}/${target}.manifest")
  configure_file(${PROJECT_SOURCE_DIR}/resources/rowlark.manifest.in ${ROWLARK_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/resources/rowlark.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${ROWLARK_ICON} ${ROWLARK_MANIFEST})
endfunction()
