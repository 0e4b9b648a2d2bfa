# A private PulseAudio server for the tests that need sound, as a CTest fixture named "pulse".
#
# Use it from a subsystem's tests/<subsystem>/CMakeLists.txt instead of a plain
# gtest_discover_tests for the tests that record or play:
#
#     pelicap_use_pulse(<gtest executable target> [FILTER <gtest filter>] [PROPERTIES ...])
#
# Every test the filter selects (all when no FILTER) then
#   - requires the fixture: ctest starts the server (pulse_server.sh start) before the first of
#     them and stops it by PID after the last, also when only some tests are selected with -R/-L;
#   - runs with PULSE_SERVER pointing at it (PulseAudio clients, paplay/parec and PortAudio
#     through the ALSA pulse plugin all follow it), never at a desktop's server;
#   - holds the RESOURCE_LOCK "pulse_server", so tests that play into the shared sinks never
#     overlap, even under ctest -j.
# Discover the remaining tests of the same executable with
#     gtest_discover_tests(<target> TEST_FILTER "-<same filter>")
#
# The server: "Speakers" (sink "speakers", stereo 48 kHz, the default output; its monitor is
# listed by Pelicap as "Speakers (loopback)") and "Microphone" (source "microphone", mono, the
# default input) fed by the mono sink "mic_feed": `paplay -d mic_feed tone.wav` is heard by the
# microphone. Its files live in <build>/pulse-test-server/; see pulse_server.sh for the rest.
set(PELICAP_PULSE_DIR ${CMAKE_BINARY_DIR}/pulse-test-server)
set(PELICAP_PULSE_SERVER unix:${PELICAP_PULSE_DIR}/native)

add_test(NAME pulse_server_start
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/pulse_server.sh start ${PELICAP_PULSE_DIR})
add_test(NAME pulse_server_stop
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/pulse_server.sh stop ${PELICAP_PULSE_DIR})
set_tests_properties(pulse_server_start PROPERTIES FIXTURES_SETUP pulse TIMEOUT 30)
set_tests_properties(pulse_server_stop PROPERTIES FIXTURES_CLEANUP pulse TIMEOUT 30)

function(pelicap_use_pulse target)
    cmake_parse_arguments(PULSE "" "FILTER" "PROPERTIES" ${ARGN})
    set(filter_args)
    if(PULSE_FILTER)
        set(filter_args TEST_FILTER "${PULSE_FILTER}")
    endif()
    # One ENVIRONMENT entry only: gtest_discover_tests cannot carry a list in a property.
    gtest_discover_tests(${target} ${filter_args}
        PROPERTIES FIXTURES_REQUIRED pulse
                   RESOURCE_LOCK pulse_server
                   ENVIRONMENT "PULSE_SERVER=${PELICAP_PULSE_SERVER}"
                   ${PULSE_PROPERTIES})
endfunction()
