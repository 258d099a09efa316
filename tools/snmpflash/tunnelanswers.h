// Reading the agent's answers to the tunnel's GET and SET, apart from the
// session so that every answer shape can be fed to it.
#ifndef TUNNELANSWERS_H
#define TUNNELANSWERS_H

#include "snmptunnel.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

// The answer to a GET of "canReceiveHv.0" (object): the count of waiting frames
// (0 to 65535), the frame copied into *frame when a binding carries one, or -1
// when a binding is not a 16-byte octet string or names another object. The
// last binding decides.
int receiveAnswer(const netsnmp_pdu *answer, const OidRecord &object, CanTunnelFrame *frame);

// The answer to a SET of "canTransmitHv.0": the count of the last 16-byte octet
// string binding, 0 without bindings, -1 at the first binding of another kind.
int transmitAnswer(const netsnmp_pdu *answer);

#endif // TUNNELANSWERS_H
