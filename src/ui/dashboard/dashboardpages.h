#pragma once

class QDialog;
class QWidget;
struct DashboardContext;

// The dashboard pages built in their own parts of the app. Each returns a new
// page widget; the dashboard creates a page when it is selected and destroys
// it when another page is selected.
namespace DashboardPages {

QWidget* createPortsPage(const DashboardContext& context, QWidget* parent);
QWidget* createUsagePage(const DashboardContext& context, QWidget* parent);
QWidget* createModelsPage(const DashboardContext& context, QWidget* parent);
QWidget* createSyncPage(const DashboardContext& context, QWidget* parent);
QWidget* createChatPage(const DashboardContext& context, QWidget* parent);
QWidget* createProfilePage(const DashboardContext& context, QWidget* parent);

// The first-run welcome, shown window-modal over the dashboard while
// "onboarded" is false; the dashboard stores "onboarded" when it closes.
QDialog* createOnboardingDialog(const DashboardContext& context, QWidget* parent);

} // namespace DashboardPages
