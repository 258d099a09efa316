/*
 * Defines the virtual destructor, through which deleting a BaseCrate pointer reaches the
 * back-end's own destructor.
 */
#include "basecrate.h"

BaseCrate::~BaseCrate() = default;
