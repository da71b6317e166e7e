/*
 * Builds the chat page from the context's services, passing null dialogs when no factory is set,
 * and hands over the unfinished-work record, which may be null, after construction.
 */
#include "ui/dashboard/dashboardpages.h"

#include "ui/chat/chatview.h"
#include "ui/dashboard/dashboardcontext.h"

QWidget* DashboardPages::createChatPage(const DashboardContext& context, QWidget* parent)
{
    auto* page = new ChatView(context.chat, context.settings, context.events, context.desktop, &context.store,
        context.chatDialogs ? context.chatDialogs() : nullptr, parent);
    page->setUnfinishedWork(context.unfinished);
    return page;
}
