#pragma once

namespace orrivane {

/// What a program calls once, before it starts a thread: checks the configuration, loads the embedding model and the
/// prompt templates, and lets the libraries below the engine call up into it.
///
/// An unusable configuration is printed and ends the process with status 1. A damaged model throws EmbeddingError.
void initialize_engine();

}  // namespace orrivane
