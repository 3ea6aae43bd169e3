# The folders of src/ from the bottom up, each with the folders its files may
# include besides its own. A folder may name only folders listed before it,
# so the graph has no cycle. Only the folders in yb_gui_folders may include
# JUCE's graphics and GUI modules: everything under them builds and runs
# without a window.
set(yb_layers
  "base:"
  "protocol:base"
  "beat:base,protocol"
  "voice:base"
  "audio:base,protocol,beat,voice"
  "calibration:base,audio"
  "takes:base,protocol,beat,audio"
  "songs:base,takes"
  "platform:base"
  "cloud:base,platform,takes,songs"
  "ui/paper:base"
  "ui:base,protocol,takes,cloud,ui/paper"
  "session:base,platform,cloud,protocol,beat,voice,audio,calibration,takes,songs,ui,ui/paper"
  "app:base,platform,session,ui,ui/paper")
set(yb_gui_folders ui/paper ui session app)
set(yb_gui_modules juce_graphics juce_gui_basics juce_gui_extra juce_audio_utils juce_opengl)

# Checks src/ (or the tree named by LAYERS_ROOT) at every build, so that an
# include that points up a layer stops the build with the file and the line.
function(yb_check_layers_target target)
  file(GLOB_RECURSE yb_layer_inputs CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DLAYERS_ROOT=${PROJECT_SOURCE_DIR}/src
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${yb_layer_inputs} ${PROJECT_SOURCE_DIR}/cmake/Layers.cmake
            ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the include layers of src/"
    VERBATIM)
  add_custom_target(${target}_layers DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layers)
endfunction()
