"""A stand-in host for playing the Tervik strategy against a simulated table."""
