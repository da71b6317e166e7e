#pragma once

class AppEvents;
class AppStore;
class ChatStore;
class CloudAccount;
class DesktopServices;
class Settings;

// The stores and services every dashboard page may read; the app owns them
// and they outlive every page.
struct DashboardContext {
    Settings& settings;
    AppStore& store;
    ChatStore& chat;
    CloudAccount& account;
    DesktopServices& desktop;
    AppEvents& events;
};
