/*
 * Fills the confirm sheet with the model's title and button text for one listener and keeps that
 * listener.
 */
#include "ui/dashboard/ports/portstopdialog.h"

#include "models/portspagemodel.h"

PortStopDialog::PortStopDialog(const LocalPort& listener, const QString& message, QWidget* parent)
    : QVConfirmSheet(
        PortsPageModel::stopTitle(listener), message, PortsPageModel::stopButtonTitle(listener), true, parent)
    , m_listener(listener)
{
    setObjectName(QStringLiteral("portStopDialog"));
}
