// Start-up step of the format layer, for the program's ordered start-up table.
#pragma once

class VornTypeRegistry;

// Connects the format registry to designs (name, format, zip member) and installs the design
// writer that VornDesign::save calls. The Part 21 and native readers and writers are installed
// by their own steps through vorn_format_set_handlers.
void vorn_io_startup(VornTypeRegistry& registry);
