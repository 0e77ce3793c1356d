#include "onlinedisk/ZorvikAdvCF.h"

ZorvikAdvCF::ZorvikAdvCF() = default;

ZorvikAdvCF::~ZorvikAdvCF() = default;
