# The relay and service addresses are fixed when the program is built.
# A deployment speaks wss:// and https://; the plain schemes are only for a
# relay or service on this machine (development and the test studio).
set(YB_RELAY_URL "wss://relay.yarrowby.app" CACHE STRING "Relay WebSocket URL (no path)")
set(YB_API_URL "https://api.yarrowby.app" CACHE STRING "Service base URL (no path)")

function(yb_check_url name value secure plain)
  if(value MATCHES "^${secure}://[^/]+$")
    return()
  endif()
  if(value MATCHES "^${plain}://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|localhost|\\[::1\\])(:[0-9]+)?$")
    return()
  endif()
  message(FATAL_ERROR
    "Refused ${name}=\"${value}\". Use ${secure}://host[:port] with no path, "
    "or ${plain}:// to a loopback host (127.x.x.x, localhost, [::1]).")
endfunction()

yb_check_url(YB_RELAY_URL "${YB_RELAY_URL}" wss ws)
yb_check_url(YB_API_URL "${YB_API_URL}" https http)
