// QorVaultEngine: the Master Vault. UNBUILT: the page runs without it.
