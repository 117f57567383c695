/*
 * Owns one MainWindow, built in the constructor and deleted with the surface. Every call forwards
 * to that window, except the two combo-box lookups, which search its children by object name.
 */
#include "window_surface.h"

#include "mainwindow.h"

#include <QComboBox>

WindowSurface::WindowSurface() : window_(std::make_unique<MainWindow>()) {}

// Defaulted here, where MainWindow is a complete type, because the unique_ptr must delete it and
// the header only forward-declares it.
WindowSurface::~WindowSurface() = default;

QMainWindow *WindowSurface::window() const
{
    return window_.get();
}

ProcessorSession *WindowSurface::link() const
{
    return window_->line();
}

ConfigurationCommands &WindowSurface::configuration()
{
    return window_->configuration();
}

LivePage &WindowSurface::live_page()
{
    return window_->live_page();
}

void WindowSurface::enter_level(int level)
{
    window_->enter_level(level);
}

int WindowSurface::access_level() const
{
    return window_->access_level();
}

void WindowSurface::reread_preferences_as_at_start()
{
    window_->reread_preferences_as_at_start();
}

QString WindowSurface::selected_port() const
{
    return window_->selected_port();
}

// By the form's object names, which are fixed: the form's own header stays
// with the window.
QComboBox *WindowSurface::port_list() const
{
    // Null when no QComboBox child carries that name.
    return window_->findChild<QComboBox *>(QStringLiteral("serialportList"));
}

QComboBox *WindowSurface::rate_list() const
{
    return window_->findChild<QComboBox *>(QStringLiteral("baudrateList"));
}
