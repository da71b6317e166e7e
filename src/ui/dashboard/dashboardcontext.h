#pragma once

#include <functional>
#include <memory>

class AppEvents;
class AppStore;
class ChatDialogs;
class ChatStore;
class CloudAccount;
class DesktopServices;
class Settings;
class UnfinishedWork;

// The stores and services every dashboard page may read; the app owns them
// and they outlive every page.
struct DashboardContext {
    Settings& settings;
    AppStore& store;
    ChatStore& chat;
    CloudAccount& account;
    DesktopServices& desktop;
    AppEvents& events;
    // The chat page's file dialogs and questions; empty: the system's (tests
    // answer them instead).
    std::function<std::unique_ptr<ChatDialogs>()> chatDialogs = {};
    // Where a page records work that quitting must let finish; none in tests that do not look.
    UnfinishedWork* unfinished = nullptr;
};
