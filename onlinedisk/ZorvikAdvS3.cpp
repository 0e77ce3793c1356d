#include "onlinedisk/ZorvikAdvS3.h"

ZorvikAdvS3::ZorvikAdvS3() = default;

ZorvikAdvS3::~ZorvikAdvS3() = default;
