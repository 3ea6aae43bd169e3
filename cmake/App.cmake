juce_add_gui_app(yarrowby_artist
  PRODUCT_NAME "Yarrowby Artist"
  VERSION ${PROJECT_VERSION}
  COMPANY_NAME "Yarrowby")
target_sources(yarrowby_artist PRIVATE ${PROJECT_SOURCE_DIR}/src/app/Main.cpp)
target_link_libraries(yarrowby_artist PRIVATE yarrowby_core)
include(${PROJECT_SOURCE_DIR}/cmake/Install.cmake)
