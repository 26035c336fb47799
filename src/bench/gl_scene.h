#pragma once
// The fixed-function GL work of the benchmark. Every call needs the
// benchmark's context current on the calling (main) thread.
#include <cstdint>
#include <string>

#include "bench/bmp_loader.h"

namespace lumbrix {

// Clear colour, shading, depth, light, material, sphere-map texturing.
void InitSceneState();
// Viewport and a 45-degree perspective for a drawable of width x height.
void SetProjection(int width, int height);
// Builds a texture with a full mipmap chain from a BMP file; on a file that
// cannot be loaded `messages` shows why and ends the program (returns false
// only when a test's `messages` does not end it).
bool LoadTexture(const std::string& fileName, unsigned& texture, LoaderMessages& messages);
// Compiles the torus into a new display list and returns its name.
unsigned BuildTorusList(int sides, int rings, float minorRadius, float majorRadius, unsigned texture);
// Clear, place, rotate by rotationTicks / 29 degrees, call the list.
void DrawTorusFrame(unsigned list, std::uint32_t rotationTicks);
void DeleteTorusList(unsigned list);

// Renderer and version strings of the current context.
std::string GlRenderer();
std::string GlVersion();

}  // namespace lumbrix
