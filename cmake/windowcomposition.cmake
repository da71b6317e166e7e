# The window-composition pause (src/ui/components/qvwindowcomposition.*) reads
# and changes the state of Qt's own widgets and windows through Qt's private
# headers, which change without notice from one Qt release to the next. It is
# built only for the release it was written against and tried with; the app
# works without it (a window that holds a web page then composes every repaint).
set(VANTREL_WINDOW_COMPOSITION_QT 6.4.2)

# Sets `out` to ON when the pause is wanted and every Qt module version given
# after `out` is the release it was written against, else to OFF.
function(vantrel_window_composition_fits wanted out)
  set(fits OFF)
  if(wanted AND ARGN)
    set(fits ON)
    foreach(version IN LISTS ARGN)
      if(NOT version VERSION_EQUAL VANTREL_WINDOW_COMPOSITION_QT)
        set(fits OFF)
      endif()
    endforeach()
  endif()
  set(${out} ${fits} PARENT_SCOPE)
endfunction()
