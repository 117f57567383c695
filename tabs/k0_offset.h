// The K0 offset calculation of the Density tab.
#pragma once

class SettingsPage;
class SaveReport;

// Sets the calculated K0 from K0 and the meter's and the true density, and
// counts it as the user's value. When one of the three is no number the
// result is cleared instead (so that no Save sends it), the inputs that are
// no number are marked and named in `refused`, and false is returned.
bool calculate_k0_offset(SettingsPage *w, SaveReport *refused);
