# A room is a static library made of every source in its folder and in the subfolders it
# names (FOLDERS), so that a room may keep each window's files side by side.
function(vaskrel_room target)
  cmake_parse_arguments(ROOM "" "" "FOLDERS;DEPENDS" ${ARGN})
  set(_patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(_folder ${ROOM_FOLDERS})
    list(APPEND _patterns ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${_folder}/*.h)
  endforeach()
  file(GLOB _sources CONFIGURE_DEPENDS ${_patterns})
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ROOM_DEPENDS})
endfunction()

# Every tests/<room>/test_*.cpp (and tests/<room>/<folder>/test_*.cpp) becomes one Qt Test
# executable registered with CTest as <room>.test_name (<room>.<folder>.test_name).
function(vaskrel_tests)
  cmake_parse_arguments(T "" "" "DEPENDS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(RELATIVE_PATH _place ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "." _room ${_place})
  string(REPLACE "/" "_" _prefix ${_place})
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    set(_target ${_prefix}_${_name})
    add_executable(${_target} ${_src})
    set_target_properties(${_target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${_target} PRIVATE ${T_DEPENDS} vaskrel_testcommon vaskrel_fileversion Qt6::Test)
    # Tests start the built programs (the sandbox, dpdump).
    add_dependencies(${_target} orvu-sandbox dpdump)
    add_test(NAME ${_room}.${_name} COMMAND ${_target})
    # No test sees the user's tokens: the token tests name their own PKCS#11 module.
    set_tests_properties(${_room}.${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VASKREL_PKCS11_MODULE=none;VASKREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VASKREL_SOURCE_DIR=${PROJECT_SOURCE_DIR};VASKREL_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots"
      TIMEOUT 300)
  endforeach()
endfunction()
