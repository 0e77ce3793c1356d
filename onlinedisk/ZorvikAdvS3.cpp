#include "onlinedisk/ZorvikAdvS3.h"

ZorvikAdvS3::ZorvikAdvS3() = default;

// The take-down runs here, while every layer of the disk exists.
ZorvikAdvS3::~ZorvikAdvS3() { TakeDown(); }
