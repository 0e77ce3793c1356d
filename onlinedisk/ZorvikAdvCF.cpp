#include "onlinedisk/ZorvikAdvCF.h"

ZorvikAdvCF::ZorvikAdvCF() = default;

// The take-down runs here, while every layer of the disk exists.
ZorvikAdvCF::~ZorvikAdvCF() { TakeDown(); }
