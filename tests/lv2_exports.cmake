# cmake -DLIBRARY=tovra_lv2ui.so -P lv2_exports.cmake: fails unless the LV2 UI
# library's dynamic symbol table defines lv2ui_descriptor and nothing else
# (the platform, the controls and the form runner inside stay hidden, so two
# bundles' copies in one host cannot bind to each other).
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "(^|\n)[^ \n]+" names "${table}")
list(TRANSFORM names STRIP)
if(NOT names STREQUAL "lv2ui_descriptor")
  message(FATAL_ERROR "${LIBRARY} exports: ${names}\nexpected only: lv2ui_descriptor")
endif()
