/* Loaded before a program (LD_PRELOAD), it refuses to open FFmpeg's libraries and the
   Fraunhofer AAC library, as on a machine without them; every other library opens as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen (const char* file, int mode)
{
    static void* (*real) (const char*, int) = NULL;
    if (file != NULL
        && (strstr (file, "libfdk-aac") != NULL || strstr (file, "libavcodec") != NULL
            || strstr (file, "libavutil") != NULL))
        return NULL;
    if (real == NULL)
        real = (void* (*) (const char*, int) ) dlsym (RTLD_NEXT, "dlopen");
    return real (file, mode);
}
