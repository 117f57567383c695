// What the user calls a field: the words the form shows beside it, for
// messages that have to name fields ("Fluid Temperature 4mA"), never the
// object names the program knows them by.
#pragma once

#include <QString>

class SettingsPage;

// The caption of the form field named `object_name`: its accessible name
// where the form gives one, else a check box's own text, else the label
// that leads to it, completed by its row's caption and the column heading
// above when that label only names a column ("0%" on the "Fluid
// Temperature" row under "4mA"). The object name itself when the form has
// no words for it.
QString field_caption(const SettingsPage *window, const QString &object_name);

// The caption, followed by the configuration file's element name in
// brackets where the field has one: "Fluid Temperature 4mA (fluid_temp_min)".
// A field no file holds has its caption alone.
QString field_caption_with_element(const SettingsPage *window, const QString &object_name);
