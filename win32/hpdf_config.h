/* The configuration of libharu's Windows build (win32/CMakeLists.txt), in
   place of the one its Linux build generates: zlib compresses the pages
   (Debian's MinGW-w64 zlib), and there is no libpng, for crresults's PDFs
   hold text only. */
#ifndef _INCLUDE_HPDF_CONFIG_H
#define _INCLUDE_HPDF_CONFIG_H 1

#define LIBHPDF_HAVE_INTTYPES_H 1
#define LIBHPDF_HAVE_MEMORY_H 1
#define LIBHPDF_HAVE_STDINT_H 1
#define LIBHPDF_HAVE_STDLIB_H 1
#define LIBHPDF_HAVE_STRING_H 1
#define LIBHPDF_HAVE_SYS_STAT_H 1
#define LIBHPDF_HAVE_SYS_TYPES_H 1
#define LIBHPDF_STDC_HEADERS 1
#define LIBHPDF_HAVE_LIBZ 1
#define LIBHPDF_HAVE_NOPNGLIB 1
#define HPDF_NOPNGLIB 1

#define LIBHPDF_PACKAGE_NAME "libhpdf"
#define LIBHPDF_PACKAGE_TARNAME "libhpdf"
#define LIBHPDF_PACKAGE_VERSION "2.3.0"
#define LIBHPDF_PACKAGE_STRING "libhpdf 2.3.0"
#define LIBHPDF_PACKAGE_BUGREPORT ""
#define LIBHPDF_PACKAGE_URL ""

#endif
