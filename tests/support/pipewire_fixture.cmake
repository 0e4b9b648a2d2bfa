# A private PipeWire stack for the tests that need sound, as a CTest fixture named "pipewire":
# the same tests that run against the private PulseAudio server (pulse_fixture.cmake) run once
# more against pipewire-pulse, as on a PipeWire desktop.
#
#     pelicap_use_pipewire(<gtest executable target> [FILTER <gtest filter>] [PROPERTIES ...])
#
# Every test the filter selects (all when no FILTER) is added once more, named with the prefix
# "pipewire." (so `PulseCaptureTest.X` runs as itself on PulseAudio and as
# `pipewire.PulseCaptureTest.X` here), and
#   - requires the fixture: ctest starts the stack (pipewire_server.sh start) before the first
#     of them and stops it by PID after the last, also when only some tests are selected;
#   - runs with PULSE_SERVER pointing at its pipewire-pulse, PIPEWIRE_RUNTIME_DIR and
#     DBUS_SESSION_BUS_ADDRESS at its pipewire and bus, never at a desktop's, and
#     PELICAP_PIPEWIRE_STACK naming its folder (for `pipewire_server.sh restart-pulse`);
#   - holds the RESOURCE_LOCK "pipewire_stack", so tests that play into the shared sinks never
#     overlap; they may run beside the PulseAudio server's tests, which use other sinks.
#
# The devices have the names and roles of the PulseAudio server's: "Speakers" (sink
# "speakers", the default output), "Microphone" (source "microphone", the default input) fed by
# the sink "mic_feed". Its files live in <build>/pipewire-test-stack/; see pipewire_server.sh.
set(PELICAP_PIPEWIRE_DIR ${CMAKE_BINARY_DIR}/pipewire-test-stack)
set(PELICAP_PIPEWIRE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pipewire_server.sh)

add_test(NAME pipewire_stack_start COMMAND ${PELICAP_PIPEWIRE_SCRIPT} start ${PELICAP_PIPEWIRE_DIR})
add_test(NAME pipewire_stack_stop COMMAND ${PELICAP_PIPEWIRE_SCRIPT} stop ${PELICAP_PIPEWIRE_DIR})
set_tests_properties(pipewire_stack_start PROPERTIES FIXTURES_SETUP pipewire TIMEOUT 30)
set_tests_properties(pipewire_stack_stop PROPERTIES FIXTURES_CLEANUP pipewire TIMEOUT 30)

# The clients' environment, NAME=VALUE lines as `pipewire_server.sh env` prints them.
execute_process(COMMAND ${PELICAP_PIPEWIRE_SCRIPT} env ${PELICAP_PIPEWIRE_DIR}
                OUTPUT_VARIABLE PELICAP_PIPEWIRE_ENV OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" PELICAP_PIPEWIRE_ENV "${PELICAP_PIPEWIRE_ENV}")
list(APPEND PELICAP_PIPEWIRE_ENV "PELICAP_PIPEWIRE_STACK=${PELICAP_PIPEWIRE_DIR}")

function(pelicap_use_pipewire target)
    cmake_parse_arguments(PIPEWIRE "" "FILTER" "PROPERTIES" ${ARGN})
    set(filter_args)
    if(PIPEWIRE_FILTER)
        set(filter_args TEST_FILTER "${PIPEWIRE_FILTER}")
    endif()
    set(tests ${target}_on_pipewire)
    gtest_discover_tests(${target} ${filter_args}
        TEST_PREFIX pipewire.
        TEST_LIST ${tests}
        PROPERTIES FIXTURES_REQUIRED pipewire
                   RESOURCE_LOCK pipewire_stack
                   ${PIPEWIRE_PROPERTIES})
    # gtest_discover_tests cannot carry a list (several variables) in a property, so the
    # environment is set by a file that ctest reads after the discovered tests' own.
    set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_pipewire_env.cmake)
    file(WRITE ${env_file}
         "if(${tests})\n"
         "    set_tests_properties(\${${tests}} PROPERTIES ENVIRONMENT [==[${PELICAP_PIPEWIRE_ENV}]==])\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()
