// QorVaultEngine: the Master Vault (not built yet; the page runs without it).
