# The function-block sheet: geometry, routing, view state, painting, scaled drawing and
# the metafile export without widgets, and the sheet window over Qt.
add_library(zm_sheet STATIC
    ${CMAKE_CURRENT_LIST_DIR}/number_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_check.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_edit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_export.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/timing_dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_label.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_print.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_routing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_survey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_symbols.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_texts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_view.cpp
)
target_include_directories(zm_sheet PUBLIC ${PROJECT_SOURCE_DIR})
# The number dialogs run from templates.
target_link_libraries(zm_sheet PUBLIC zm_diagram zm_draw zm_ui_shell)

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
add_library(zm_sheet_qt STATIC
    ${CMAKE_CURRENT_LIST_DIR}/sheet_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_window_numbers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_window_timing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sheet_window_survey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_clipboard.cpp
)
target_include_directories(zm_sheet_qt PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zm_sheet_qt PUBLIC zm_sheet zm_draw_qt Qt6::Widgets)
