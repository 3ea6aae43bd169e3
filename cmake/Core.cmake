# yarrowby_core: the whole program but main(). The application, the tests,
# the benchmarks, the fuzzers and any outside project link it.

set(yb_juce_modules
  juce::juce_core juce::juce_events juce::juce_data_structures
  juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
  juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
  juce::juce_audio_processors juce::juce_audio_utils)

juce_add_binary_data(yarrowby_fonts
  NAMESPACE YarrowbyFonts
  HEADER_NAME YarrowbyFonts.h
  SOURCES
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexSans-Regular.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexSans-Medium.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexSans-SemiBold.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexSans-Bold.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexMono-Regular.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexMono-Medium.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/IBMPlexMono-SemiBold.ttf
    ${PROJECT_SOURCE_DIR}/third_party/fonts/Parisienne-Regular.ttf)
set_target_properties(yarrowby_fonts PROPERTIES POSITION_INDEPENDENT_CODE ON)

file(GLOB_RECURSE yb_core_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
list(REMOVE_ITEM yb_core_sources ${PROJECT_SOURCE_DIR}/src/app/Main.cpp)

add_library(yarrowby_core STATIC ${yb_core_sources})
add_library(yarrowby::core ALIAS yarrowby_core)

# Only voice/VoiceRoom.cpp includes the generated messages, as
# "voice/MumbleControl.pb.h".
set(yb_generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
add_custom_command(
  OUTPUT ${yb_generated}/voice/MumbleControl.pb.cc ${yb_generated}/voice/MumbleControl.pb.h
  COMMAND ${CMAKE_COMMAND} -E make_directory ${yb_generated}
  COMMAND protobuf::protoc --cpp_out=${yb_generated} -I ${PROJECT_SOURCE_DIR}/src
          ${PROJECT_SOURCE_DIR}/src/voice/MumbleControl.proto
  DEPENDS ${PROJECT_SOURCE_DIR}/src/voice/MumbleControl.proto protobuf::protoc
  COMMENT "Generating the voice room's control messages"
  VERBATIM)
target_sources(yarrowby_core PRIVATE ${yb_generated}/voice/MumbleControl.pb.cc ${yb_generated}/voice/MumbleControl.pb.h)
target_include_directories(yarrowby_core PRIVATE ${yb_generated})
target_link_libraries(yarrowby_core PRIVATE protobuf::libprotobuf)

include(${PROJECT_SOURCE_DIR}/cmake/Layers.cmake)
yb_check_layers_target(yarrowby_core)

# The JUCE modules are compiled once, into this library. Consumers get their
# definitions and include paths, not their sources.
target_link_libraries(yarrowby_core PRIVATE ${yb_juce_modules})
foreach(module IN LISTS yb_juce_modules)
  target_include_directories(yarrowby_core PUBLIC
    $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_definitions(yarrowby_core PUBLIC
    $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()

target_compile_definitions(yarrowby_core PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_REPORT_APP_USAGE=0
  JUCE_USE_CURL=1
  JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
  JUCE_JACK=1
  JUCE_ALSA=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_PLUGINHOST_VST3=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  BOOST_BEAST_USE_STD_STRING_VIEW=1
  YB_RELAY_URL="${YB_RELAY_URL}"
  YB_API_URL="${YB_API_URL}"
  YB_APP_VERSION="${PROJECT_VERSION}")

target_include_directories(yarrowby_core PUBLIC ${PROJECT_SOURCE_DIR}/src)

# Reading the JUCE headers is about half of compiling a file of ours. The
# sanitizer builds, which only check the code, read them once per target. The
# release build does not, so there every file still builds from its own
# includes alone, and a file that leaves one out still fails to build.
set(yb_precompiled_headers
  <juce_gui_basics/juce_gui_basics.h> <juce_audio_formats/juce_audio_formats.h>
  <juce_audio_devices/juce_audio_devices.h>)
if(YB_PRECOMPILE_HEADERS)
  # A clang PCH carries the time it was made, and ccache would miss every file
  # that uses it after each rebuild of it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(yb_pch_options "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  target_precompile_headers(yarrowby_core PRIVATE ${yb_precompiled_headers})
  target_compile_options(yarrowby_core PRIVATE ${yb_pch_options})
  # JUCE's own sources set their options before they include their headers,
  # and the generated messages are not ours to change.
  foreach(module IN LISTS yb_juce_modules)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    set_source_files_properties(${module_sources} TARGET_DIRECTORY yarrowby_core
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endforeach()
  set_source_files_properties(${yb_generated}/voice/MumbleControl.pb.cc
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endif()

target_link_libraries(yarrowby_core
  PUBLIC
    yarrowby_fonts
    PkgConfig::yb_system
    PkgConfig::yb_opus
    PkgConfig::yb_webrtc
    OpenSSL::SSL OpenSSL::Crypto
    Boost::headers Boost::url
    Threads::Threads
    ${CMAKE_DL_LIBS} rt)

# Only platform/Keyring.cpp sees libsecret and GLib; nothing else includes them.
if(TARGET PkgConfig::yb_secret)
  target_link_libraries(yarrowby_core PRIVATE PkgConfig::yb_secret)
endif()

if(YB_REALTIME_SANITIZER)
  target_compile_definitions(yarrowby_core PUBLIC YB_REALTIME_SANITIZER=1)
endif()

# JUCE 7.0.5's AudioPluginInstance declares a constructor template whose body
# clang 19 and later reject while parsing, though nothing ever instantiates it.
# Parsing template bodies only where they are used lets the audio processor and
# utility modules (and any file of ours or of a consumer that includes them)
# build with clang.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 19)
  target_compile_options(yarrowby_core PUBLIC
    $<$<COMPILE_LANGUAGE:CXX>:-fdelayed-template-parsing -Wno-delayed-template-parsing-in-cxx20>)
endif()

# Clang checks while compiling that functions marked YB_NONBLOCKING (audio
# thread) call only what cannot allocate, lock or block.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 20)
  target_compile_options(yarrowby_core PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wfunction-effects>)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(yarrowby_core PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-missing-field-initializers>)
endif()
