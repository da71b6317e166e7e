/* Preloaded into the app by a journey where it may not mount a small file
 * system: every write into the folder named by VANTREL_E2E_FULL_FOLDER fails
 * with ENOSPC, as on a full disk; all other writes go through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int into_full_folder(int fd)
{
    const char* folder = getenv("VANTREL_E2E_FULL_FOLDER");
    if (!folder || !*folder)
        return 0;
    char link[64];
    char target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = 0;
    const size_t length = strlen(folder);
    return strncmp(target, folder, length) == 0 && target[length] == '/';
}

ssize_t write(int fd, const void* data, size_t size)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (size > 0 && into_full_folder(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}
