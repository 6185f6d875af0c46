// The grayscale pipeline's test inputs and their expected pictures.
#pragma once

#include <string>

void WritePipelineFixtures(const std::string &sample, const std::string &dir);
