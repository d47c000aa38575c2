# SPDX-License-Identifier: GPL-3.0-or-later
# The two custom editors of the parameter form and the form that uses them.
add_ramulo_library(ramulo_gui_editors
    SOURCES
        radiowidget.h radiowidget.cpp
        modellistwidget.h modellistwidget.cpp
        customview.h customview.cpp
    LIBS corvexa_param_view corvexa_widgets corvexa_param_model corvexa_param_core Qt6::Widgets)
