/*
 * Defines the interface's destructor out of line, giving its vtable one home.
 */
#include "credentialstore.h"

CredentialStore::~CredentialStore() = default;
