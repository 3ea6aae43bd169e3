find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL REQUIRED)
# Beast and Asio are header-only; Boost.URL reads the WebSocket addresses.
find_package(Boost 1.81 REQUIRED COMPONENTS url)
# The voice room's control messages (a Mumble server's protobuf schema).
find_package(Protobuf REQUIRED)

# Debian's JUCE builds against the system's codec and image libraries, so they
# go on the link line by hand.
pkg_check_modules(yb_system REQUIRED IMPORTED_TARGET
  flac ogg vorbis vorbisenc vorbisfile libpng libjpeg zlib freetype2 alsa jack libcurl)
pkg_check_modules(yb_opus REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(yb_webrtc REQUIRED IMPORTED_TARGET webrtc-audio-processing)
# The desktop's keyring (the Secret Service) keeps the account token.
if(CMAKE_SYSTEM_NAME MATCHES "Linux|BSD")
  pkg_check_modules(yb_secret REQUIRED IMPORTED_TARGET libsecret-1)
endif()
