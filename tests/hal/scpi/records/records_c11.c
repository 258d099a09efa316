/* The record header must compile as plain C11 and give the same layout as in C++. */
#include "varn_records.h"

#include <stdio.h>
#include <string.h>

/* Failed checks are only counted here; main reads the count once, at the end, for the summary and
   the exit code. */
static int failures = 0;

/* A failed check does not stop the run, so one run names every mismatch on stderr. */
static void check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

int main(void)
{
    VarnItem item;
    VarnItemProperty property;
    VarnResult result = VARN_NO_SSL_SUPPORT;

    memset(&item, 0, sizeof item);
    memset(&property, 0, sizeof property);

    check(sizeof(VarnItem) == 382, "VarnItem size");
    check(sizeof(VarnItemProperty) == 144, "VarnItemProperty size");
    /* The char casts make the difference a byte count: 357 leaves 25 bytes up to the size of 382. */
    check((char *)item.timeStampLastChanged - (char *)&item == 357, "VarnItem last field");
    check((char *)property.quality - (char *)&property == 140, "VarnItemProperty last field");
    check(strlen(VARN_ITEM_QUALITY_COMMUNICATION_BAD) == 3, "quality text width");
    check(result == 6 && VARN_OK == 0, "result codes");

    /* The whole program counts as one test, so three failed checks still print "0 passed, 1
       failed". */
    printf("%d passed, %d failed\n", failures ? 0 : 1, failures ? 1 : 0);
    return failures ? 1 : 0;
}
