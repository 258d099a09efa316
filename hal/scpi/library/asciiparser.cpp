/*
 * Constructs the common parser base, passing the channel count to its module.
 */
#include "asciiparser.h"

AsciiParser::AsciiParser(int channels, QObject *parent)
    : QObject(parent)
    , module(channels)
{ }

AsciiParser::~AsciiParser() = default;
