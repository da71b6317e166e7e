/*
 * Creates the single event object on first use and returns it.
 */
#include "chat/appevents.h"

AppEvents& AppEvents::instance()
{
    static AppEvents events;
    return events;
}
