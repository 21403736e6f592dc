/* A 3.x release: the version in build_info.h, no version.h. */
#define MBEDTLS_VERSION_MAJOR  3
#define MBEDTLS_VERSION_MINOR  5
#define MBEDTLS_VERSION_PATCH  1
