# cmake -DSOURCE_DIR=<checkout> [-DWANTED=ON|OFF -DBUILT=ON|OFF -DQT_GUI=<version> -DQT_WIDGETS=<version>] -P windowcomposition.cmake
# The window-composition pause is built for the one Qt release its private
# headers were written against, and for no other; the configured build made
# the same choice for the Qt it found.
include(${SOURCE_DIR}/cmake/windowcomposition.cmake)

function(expect wanted expected)
  vantrel_window_composition_fits(${wanted} fits ${ARGN})
  if(NOT fits STREQUAL expected)
    message(SEND_ERROR "wanted ${wanted}, Qt ${ARGN}: built ${fits}, expected ${expected}")
  endif()
endfunction()

expect(ON ON ${VANTREL_WINDOW_COMPOSITION_QT} ${VANTREL_WINDOW_COMPOSITION_QT})
expect(OFF OFF ${VANTREL_WINDOW_COMPOSITION_QT} ${VANTREL_WINDOW_COMPOSITION_QT})
foreach(other 6.4.1 6.4.3 6.5.0 6.8.2 7.0.0)
  expect(ON OFF ${other} ${other})
endforeach()
# Widgets and Gui from two releases: either one's private headers may not fit.
expect(ON OFF ${VANTREL_WINDOW_COMPOSITION_QT} 6.5.0)
expect(ON OFF 6.5.0 ${VANTREL_WINDOW_COMPOSITION_QT})
# No version found is no version checked.
expect(ON OFF)

if(DEFINED BUILT)
  expect(${WANTED} ${BUILT} ${QT_GUI} ${QT_WIDGETS})
endif()
