// The View menu and the two docks it shows and hides: the trend of the
// displayed values and the traffic on the line.
#pragma once

class MainWindow;
class TrafficView;
class TrendView;

struct ViewDocks {
    TrendView *trend;
    TrafficView *traffic;
};

// Made once, at the end of the window's construction. Whether each dock
// was shown is kept in the user's QSettings (organisation and program
// "Varolux"), never in Settings.xml.
ViewDocks install_view_docks(MainWindow *window);

// The height a dock leaves the tab page when it opens docked; a window too
// low for that and a dock opens the dock floating.
int least_tab_page_height(const MainWindow *window);
