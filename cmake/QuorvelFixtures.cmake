# Test audio is generated into the build tree by scripts/make-fixtures (sox, lame, ffmpeg),
# again whenever a fixture script changes.
set(QUORVEL_FIXTURE_DIR "${CMAKE_BINARY_DIR}/fixtures")
file(GLOB _fixture_scripts CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/scripts/fixtures/*")
add_custom_command(
  OUTPUT "${QUORVEL_FIXTURE_DIR}/.stamp"
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/make-fixtures" "${QUORVEL_FIXTURE_DIR}"
  COMMAND ${CMAKE_COMMAND} -E touch "${QUORVEL_FIXTURE_DIR}/.stamp"
  DEPENDS "${PROJECT_SOURCE_DIR}/scripts/make-fixtures" ${_fixture_scripts}
  COMMENT "Generating test audio"
  VERBATIM)
add_custom_target(quorvel_fixtures DEPENDS "${QUORVEL_FIXTURE_DIR}/.stamp")
