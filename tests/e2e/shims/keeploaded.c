/* Preloaded into the app by a sanitized run (scripts/sanitize.sh): libraries
 * the app or the toolkit unload (Mesa's GL driver, when the web engine lets
 * go of its context) stay mapped until the end, so that the leak report at
 * exit can name the library an allocation came from and its suppressions can
 * match. The shim takes itself out of LD_PRELOAD, so that nothing the app
 * starts inherits it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

int dlclose(void* handle)
{
    (void)handle;
    return 0;
}

__attribute__((constructor)) static void leave_the_children_alone(void)
{
    Dl_info self;
    const char* preload = getenv("LD_PRELOAD");
    if (!preload || !dladdr((void*)&leave_the_children_alone, &self) || !self.dli_fname)
        return;
    char* kept = calloc(strlen(preload) + 1, 1);
    char* list = strdup(preload);
    if (!kept || !list) {
        free(kept);
        free(list);
        return;
    }
    char* rest = list;
    for (char* entry = strsep(&rest, ": "); entry; entry = strsep(&rest, ": ")) {
        if (!*entry || strcmp(entry, self.dli_fname) == 0)
            continue;
        if (*kept)
            strcat(kept, " ");
        strcat(kept, entry);
    }
    if (*kept)
        setenv("LD_PRELOAD", kept, 1);
    else
        unsetenv("LD_PRELOAD");
    free(kept);
    free(list);
}
