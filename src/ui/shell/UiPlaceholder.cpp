// The interface library starts empty; pages arrive area by area.
namespace sorvalin_ui_detail { int placeholder = 0; }
